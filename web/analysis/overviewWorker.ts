// The deck overview's worker: the first channel arrives transferred, the overview and the
// energy class go back, and the page's thread never runs the pass.
import { releaseBuffer } from '../bridge/releaseBuffer';
import { energyClass, waveformOverviewNow } from './waveformOverview';
import type { OverviewReply, OverviewRequest } from './overviewProtocol';

interface WorkerScope {
  onmessage: ((event: MessageEvent<OverviewRequest>) => void) | null;
  postMessage(reply: OverviewReply): void;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = ({ data: { id, channel, duration, sampleRate } }) => {
  try {
    const overview = waveformOverviewNow(channel, duration, sampleRate);
    scope.postMessage({ id, overview, energy: energyClass(channel) });
  } catch (failure) {
    scope.postMessage({ id, error: String(failure) });
  } finally {
    // Tens of megabytes, which an idle worker's collector would keep for a long while.
    releaseBuffer(channel.buffer);
  }
};
