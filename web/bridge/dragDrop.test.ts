import { afterEach, describe, expect, it, vi } from 'vitest';
import { listenDragDrop } from './dragDrop';
import { mockCommandChannel } from './mockCommandChannel';

const DRAG_DROP = 'corvalane://drag-drop';

function setPixelRatio(ratio: number) {
  Object.defineProperty(window, 'devicePixelRatio', { configurable: true, value: ratio });
}

describe('listenDragDrop', () => {
  afterEach(() => setPixelRatio(1));

  it.each([
    ['a drop, with its paths', 2, 'drop', { x: 300, y: 200 }, { x: 150, y: 100 }, ['/m/Set']],
    ['a drag entering, without its paths', 2, 'enter', { x: 300, y: 200 }, { x: 150, y: 100 }, []],
    ['a drag moving over', 1.5, 'over', { x: 300, y: 150 }, { x: 200, y: 100 }, []],
    ['a ratio of 0 as 1', 0, 'over', { x: 30, y: 20 }, { x: 30, y: 20 }, []],
  ])('reports %s in CSS pixels', async (_, ratio, type, position, point, paths) => {
    setPixelRatio(ratio);
    const channel = mockCommandChannel();
    const handler = vi.fn();
    await listenDragDrop(handler);
    channel.emit(DRAG_DROP, { type, paths: ['/m/Set'], position });
    expect(handler.mock.calls).toEqual([[{ point, paths }]]);
  });

  it('reports a drag leaving as no point and no paths, and stops when removed', async () => {
    const channel = mockCommandChannel();
    const handler = vi.fn();
    const remove = await listenDragDrop(handler);
    channel.emit(DRAG_DROP, { type: 'leave', paths: [], position: null });
    await remove();
    channel.emit(DRAG_DROP, { type: 'drop', paths: ['/a'], position: { x: 1, y: 1 } });
    expect(handler.mock.calls).toEqual([[{ point: null, paths: [] }]]);
  });
});
