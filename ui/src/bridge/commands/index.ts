// Typed wrappers for every command of the core's table, the desktop shell's built-in commands
// and every event: the only place a command or event name is written. Argument keys and result fields are
// exactly the table's.
export * from './pty';
export * from './workspace';
export * from './files';
export * from './memory';
export * from './git';
export * from './voice';
export * from './window';
export * from './events';
