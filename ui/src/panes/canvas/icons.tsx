// The canvas's own icon; the rest come from the kit.
import { Icon } from '../../kit/icons';

export const FitIcon = () => (
  <Icon strokeWidth={1.5}>
    <path d="M2.5 6V2.5H6M10 2.5h3.5V6M13.5 10v3.5H10M6 13.5H2.5V10" />
    <rect x="5.5" y="5.5" width="5" height="5" rx="1" />
  </Icon>
);
