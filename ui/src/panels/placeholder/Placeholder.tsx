// The body of a side panel whose feature has not landed yet: its title, centred.
import type { PanelProps } from '../registry';

export default function Placeholder({ title }: PanelProps) {
  return <p className="panel-placeholder">{title}</p>;
}
