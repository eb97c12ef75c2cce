import { VISUAL_SCENES, type SceneKind } from '../visuals/visualScenes';
import { shownLabel } from './platform';

export interface ProjectorControlsProps {
  open: boolean;
  onToggle(): void;
  scene: SceneKind;
  onScene(scene: SceneKind): void;
}

/** The projector toggle and, while the projector is open, its scene select. */
export function ProjectorControls({ open, onToggle, scene, onScene }: ProjectorControlsProps) {
  return (
    <div className={`projector-controls${open ? ' live' : ''}`}>
      <button
        type="button"
        className="projector-toggle"
        title={
          open
            ? 'Close the projector window'
            : 'Open visuals in a projector window (full screen on an external display)'
        }
        onClick={onToggle}
      >
        <i aria-hidden="true" /> {open ? 'PROJECTOR ON' : 'PROJECTOR'}
      </button>
      {open && (
        <select
          aria-label={shownLabel('Projector scene (⇧[ / ⇧])')}
          title={shownLabel('Projector scene · ⇧[ / ⇧] to step')}
          value={scene}
          onChange={(event) => onScene(event.target.value as SceneKind)}
        >
          {VISUAL_SCENES.map((row) => (
            <option key={row.kind} value={row.kind}>
              {row.playful ? `${row.name} · playful` : row.name}
            </option>
          ))}
        </select>
      )}
    </div>
  );
}
