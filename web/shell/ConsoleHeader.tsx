import type { StarterCrates } from '../onboarding/useStarterCrates';
import type { SceneKind } from '../visuals/visualScenes';
import { AddMusic } from './AddMusic';
import { BrandMark } from './BrandMark';
import type { ConsoleView } from './globalKeys';
import { PanelBoundary } from './PanelBoundary';
import { ProjectorControls } from './ProjectorControls';
import { SettingsMenu, type SettingsMenuProps } from './SettingsMenu';
import { UpdateBadge } from './UpdateBadge';

export interface ConsoleHeaderProps {
  view: ConsoleView;
  onLibrary(): void;
  onMix(): void;
  /** A deck plays: the update badge waits. */
  busy: boolean;
  projectorOpen: boolean;
  onToggleProjector(): void;
  scene: SceneKind;
  onScene(scene: SceneKind): void;
  addMusicOpen: boolean;
  setAddMusicOpen(open: boolean | ((open: boolean) => boolean)): void;
  starter: StarterCrates;
  onCrates(): void;
  onImportPane(pane: 'search' | 'link'): void;
  onHelp(): void;
  settings: SettingsMenuProps;
}

export function ConsoleHeader(props: ConsoleHeaderProps) {
  const { view } = props;
  return (
    <header>
      <div className="brand">
        <BrandMark />
        <h1>CORVALANE</h1>
      </div>
      <nav className="view-switch" aria-label="Workspace">
        <button
          type="button"
          className={view === 'library' ? 'active' : undefined}
          onClick={props.onLibrary}
        >
          LIBRARY
        </button>
        <button
          type="button"
          className={view === 'performance' ? 'active' : undefined}
          onClick={props.onMix}
        >
          MIX
        </button>
      </nav>
      <div className="header-actions">
        <UpdateBadge busy={props.busy} />
        <PanelBoundary name="PROJECTOR">
          <ProjectorControls
            open={props.projectorOpen}
            onToggle={props.onToggleProjector}
            scene={props.scene}
            onScene={props.onScene}
          />
        </PanelBoundary>
        <PanelBoundary name="ADD MUSIC">
          <AddMusic
            open={props.addMusicOpen}
            setOpen={props.setAddMusicOpen}
            libraryView={view === 'library'}
            starter={props.starter}
            onCrates={props.onCrates}
            onImportPane={props.onImportPane}
          />
        </PanelBoundary>
        <SettingsMenu {...props.settings} />
        <button
          type="button"
          className="help-toggle"
          aria-label="Keyboard guide"
          title="Keyboard guide (?)"
          onClick={props.onHelp}
        >
          ?
        </button>
      </div>
    </header>
  );
}
