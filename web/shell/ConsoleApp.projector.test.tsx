import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse } from '../bridge/mockCommandChannel';
import { WINDOW_CREATED_EVENT, WINDOW_DESTROYED_EVENT } from '../bridge/shell';
import { ConsoleApp } from './ConsoleApp';

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const toggle = () => document.querySelector<HTMLButtonElement>('.projector-toggle')!;
const header = () => ({
  text: toggle().textContent,
  live: toggle().parentElement!.classList.contains('live'),
  selector: toggle().parentElement!.querySelector('select') !== null,
});

/** The shell with a projector window that exists from its creation until it is closed. */
function shellWithWindows() {
  const windows = ['main'];
  const destroy = () => {
    windows.splice(windows.indexOf('projector'), 1);
    channel.emit(WINDOW_DESTROYED_EVENT, { label: 'projector' });
  };
  const channel = mockCommandChannel({
    set_native_shortcuts_enabled: null,
    'plugin:window|get_all_windows': () => [...windows],
    'plugin:window|available_monitors': [],
    'plugin:window|primary_monitor': null,
    'plugin:webview|create_webview_window': () => {
      windows.push('projector');
      channel.emit(WINDOW_CREATED_EVENT, { label: 'projector' });
      return null;
    },
    'plugin:window|close': () => {
      destroy();
      return null;
    },
  });
  return { channel, destroy, windows };
}

beforeEach(() => {
  window.__corvalaneWindowLabel = 'main';
});
afterEach(() => {
  delete window.__corvalaneWindowLabel;
});

describe('the projector toggle', () => {
  it('opens the window, then closes it; the header follows', async () => {
    const { windows } = shellWithWindows();
    render(<ConsoleApp />);
    expect(header()).toEqual({ text: ' PROJECTOR', live: false, selector: false });
    fireEvent.click(toggle());
    await settle();
    expect(windows).toEqual(['main', 'projector']);
    expect(header()).toEqual({ text: ' PROJECTOR ON', live: true, selector: true });
    expect(toggle().title).toBe('Close the projector window');
    fireEvent.click(toggle());
    await settle();
    expect(windows).toEqual(['main']);
    expect(header()).toEqual({ text: ' PROJECTOR', live: false, selector: false });
  });

  it('turns off when the window goes by other means, and opens a new one', async () => {
    const { channel, destroy } = shellWithWindows();
    render(<ConsoleApp />);
    fireEvent.click(toggle());
    await settle();
    act(() => destroy());
    expect(header().text).toBe(' PROJECTOR');
    fireEvent.click(toggle());
    await settle();
    expect(header().text).toBe(' PROJECTOR ON');
    expect(channel.argsOf('plugin:webview|create_webview_window')).toHaveLength(2);
  });

  it('makes one window of two quick presses and ends on', async () => {
    const { channel, windows } = shellWithWindows();
    render(<ConsoleApp />);
    fireEvent.click(toggle());
    fireEvent.click(toggle());
    await settle();
    await settle();
    expect(windows).toEqual(['main', 'projector']);
    expect(channel.argsOf('plugin:webview|create_webview_window')).toHaveLength(1);
    expect(header().text).toBe(' PROJECTOR ON');
  });

  it('stays off when the window cannot be made', async () => {
    const { channel } = shellWithWindows();
    channel.answer('plugin:webview|create_webview_window', refuse('Command failed'));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    render(<ConsoleApp />);
    fireEvent.click(toggle());
    await settle();
    expect(header().text).toBe(' PROJECTOR');
    expect(warn).toHaveBeenCalledWith('Could not open the projector', 'Command failed');
  });
});

describe('the mouse on the projector controls', () => {
  it('leaves neither the scene select nor the toggle holding the keys', async () => {
    const { windows } = shellWithWindows();
    render(<ConsoleApp />);
    toggle().focus();
    fireEvent.click(toggle());
    fireEvent.pointerUp(toggle());
    await settle();
    expect(document.activeElement).toBe(document.body);
    // Return on a toggle focused all the same does not press it.
    toggle().focus();
    expect(fireEvent.keyDown(toggle(), { key: 'Enter', code: 'Enter' })).toBe(false);
    expect(windows).toEqual(['main', 'projector']);

    const select = toggle().parentElement!.querySelector('select')!;
    select.focus();
    fireEvent.change(select, { target: { value: 'flow' } });
    await settle();
    expect(document.activeElement).toBe(document.body);
    const scene = select.value;
    // Letters on a select left focused would pick scenes by their first letter.
    select.focus();
    expect(fireEvent.keyDown(select, { key: 'l', code: 'KeyL' })).toBe(false);
    expect([select.value, document.activeElement]).toEqual([scene, document.body]);
  });
});
