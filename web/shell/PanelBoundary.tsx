// Each console panel draws inside its own boundary: a render error leaves a one-line note
// in that panel with a way to draw it again, while the decks, the audio graph and the keys,
// which live above every panel, go on.
import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';
import { errorText } from '../bridge/errorText';

export interface PanelBoundaryProps {
  /** The panel's name as the note shows it, for example "DECK A". */
  name: string;
  children?: ReactNode;
}

interface PanelBoundaryState {
  failure: { error: unknown } | null;
  /** Bumped by a reload, so the panel is drawn from scratch. */
  round: number;
}

export class PanelBoundary extends Component<PanelBoundaryProps, PanelBoundaryState> {
  state: PanelBoundaryState = { failure: null, round: 0 };

  static getDerivedStateFromError(error: unknown): Partial<PanelBoundaryState> {
    return { failure: { error } };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(`${this.props.name} stopped drawing`, error, info.componentStack);
  }

  private reload = () => this.setState(({ round }) => ({ failure: null, round: round + 1 }));

  render() {
    const { failure, round } = this.state;
    if (!failure) return <Fragment key={round}>{this.props.children}</Fragment>;
    return (
      <div className="panel-error" role="alert">
        <span>
          {this.props.name} STOPPED DRAWING: {errorText(failure.error)}
        </span>
        <button type="button" onClick={this.reload}>
          RELOAD
        </button>
      </div>
    );
  }
}
