// A drop target for one kind of drag. Enter and leave fire for every child the pointer crosses, so the
// target counts them and stays entered until the count is back to zero.
import { useRef, useState, type DragEvent } from 'react';

// The drag carries data of this type (a MIME type, or "Files" for files from outside the page).
export function carries(type: string): (event: DragEvent) => boolean {
  return (event) => Array.from(event.dataTransfer.types).includes(type);
}

export interface DragTarget {
  // A drag this target takes is over it.
  over: boolean;
  handlers: {
    onDragEnter(event: DragEvent): void;
    onDragOver(event: DragEvent): void;
    onDragLeave(event: DragEvent): void;
    onDrop(event: DragEvent): void;
  };
}

export function useDragTarget(
  accepts: (event: DragEvent) => boolean,
  dropEffect: DataTransfer['dropEffect'],
  onDrop: (event: DragEvent) => void,
): DragTarget {
  const depth = useRef(0);
  const [over, setOver] = useState(false);
  return {
    over,
    handlers: {
      onDragEnter: (event) => {
        if (!accepts(event)) return;
        event.preventDefault();
        depth.current += 1;
        setOver(true);
      },
      onDragOver: (event) => {
        if (!accepts(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = dropEffect;
      },
      onDragLeave: (event) => {
        if (!accepts(event)) return;
        depth.current = Math.max(0, depth.current - 1);
        if (depth.current === 0) setOver(false);
      },
      onDrop: (event) => {
        if (!accepts(event)) return;
        event.preventDefault();
        depth.current = 0;
        setOver(false);
        onDrop(event);
      },
    },
  };
}
