export const a = "\x41";
