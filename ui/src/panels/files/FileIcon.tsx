// File and folder icons: a page outline in the file's colour with its short label, or a folder shape.
import { FOLDER_COLOR, fileIconOf, labelFontSize } from './logic/icons';

export function FileIcon({ name, size = 16 }: { name: string; size?: number }) {
  const { color, label } = fileIconOf(name);
  return (
    <svg className="fx-icon" width={size} height={size} viewBox="0 0 16 16" aria-hidden="true" focusable="false">
      <path
        d="M3.5 1.5h6l3 3v9.25a.75.75 0 0 1-.75.75h-8.25a.75.75 0 0 1-.75-.75v-11.5a.75.75 0 0 1 .75-.75z"
        fill={color}
        fillOpacity={0.22}
        stroke={color}
        strokeWidth={1}
        strokeLinejoin="round"
      />
      {label && (
        <text x="8" y="11.6" textAnchor="middle" fill={color} fontWeight={800} fontSize={labelFontSize(label)} fontFamily="system-ui, sans-serif">
          {label}
        </text>
      )}
    </svg>
  );
}

export function FolderIcon({ open, size = 16 }: { open: boolean; size?: number }) {
  return (
    <svg className="fx-icon" width={size} height={size} viewBox="0 0 16 16" aria-hidden="true" focusable="false">
      {open ? (
        <path
          d="M1.5 4a1 1 0 0 1 1-1h3.3l1.4 1.5h5.3a1 1 0 0 1 1 1V6.5H4.3a1 1 0 0 0-.95.68L1.5 12.5zM1.5 12.5l1.9-5.3a1 1 0 0 1 .95-.7h10.2l-2 5.6a1 1 0 0 1-.94.65H2.5z"
          fill={FOLDER_COLOR}
          fillOpacity={0.85}
          stroke={FOLDER_COLOR}
          strokeWidth={0.8}
          strokeLinejoin="round"
        />
      ) : (
        <path
          d="M1.5 4a1 1 0 0 1 1-1h3.3l1.4 1.5h6.3a1 1 0 0 1 1 1v6.75a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1z"
          fill={FOLDER_COLOR}
          fillOpacity={0.85}
          stroke={FOLDER_COLOR}
          strokeWidth={0.8}
          strokeLinejoin="round"
        />
      )}
    </svg>
  );
}

export function Chevron({ open }: { open: boolean }) {
  return (
    <svg className={`fx-chevron${open ? ' open' : ''}`} width={10} height={10} viewBox="0 0 10 10" aria-hidden="true" focusable="false">
      <path d="M3.5 2l3 3-3 3" fill="none" stroke="currentColor" strokeWidth={1.4} strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}
