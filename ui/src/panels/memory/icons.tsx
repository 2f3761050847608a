// The memory page's own mark; the other icons come from the kit.
import { Icon } from '../../kit/icons';

export const MemoryIcon = ({ size = 18 }: { size?: number }) => (
  <Icon size={size}>
    <circle cx="4" cy="4.5" r="1.8" />
    <circle cx="12" cy="4" r="1.8" />
    <circle cx="8" cy="12" r="1.8" />
    <path d="M5.6 5.3 6.9 10.4M10.5 5 9.1 10.4M5.8 4.4h4.4" />
  </Icon>
);
