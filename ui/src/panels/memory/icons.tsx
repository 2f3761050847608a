// The memory page's own line icons, in currentColor so they follow the theme.
import type { ReactNode } from 'react';

function Icon({ size = 14, children }: { size?: number; children: ReactNode }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth={1.4} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
      {children}
    </svg>
  );
}

export const MemoryIcon = ({ size = 18 }: { size?: number }) => (
  <Icon size={size}>
    <circle cx="4" cy="4.5" r="1.8" />
    <circle cx="12" cy="4" r="1.8" />
    <circle cx="8" cy="12" r="1.8" />
    <path d="M5.6 5.3 6.9 10.4M10.5 5 9.1 10.4M5.8 4.4h4.4" />
  </Icon>
);

export const SearchIcon = () => (
  <Icon size={13}>
    <circle cx="7" cy="7" r="4.2" />
    <path d="m10.2 10.2 3.3 3.3" />
  </Icon>
);

export const PlusIcon = () => (
  <Icon size={13}>
    <path d="M8 3v10M3 8h10" />
  </Icon>
);

export const ReloadIcon = () => (
  <Icon size={14}>
    <path d="M13 8a5 5 0 1 1-1.5-3.6" />
    <path d="M13 2.5v3h-3" />
  </Icon>
);

export const TrashIcon = () => (
  <Icon size={14}>
    <path d="M3 4.5h10M6.5 4.5V3h3v1.5M4.5 4.5l.6 8.5h5.8l.6-8.5M7 7v4M9 7v4" />
  </Icon>
);

