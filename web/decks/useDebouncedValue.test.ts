import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useDebouncedValue } from './useDebouncedValue';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('useDebouncedValue', () => {
  it('shows its first value at once', () => {
    const { result } = renderHook(() => useDebouncedValue('first', 600));
    expect(result.current).toBe('first');
  });

  it('takes only the last of two quick changes, 600 ms after it', () => {
    const { result, rerender } = renderHook(({ value }) => useDebouncedValue(value, 600), {
      initialProps: { value: 'a' },
    });
    rerender({ value: 'b' });
    act(() => void vi.advanceTimersByTime(400));
    rerender({ value: 'c' });
    act(() => void vi.advanceTimersByTime(599));
    expect(result.current).toBe('a');
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current).toBe('c');
    act(() => void vi.advanceTimersByTime(5000));
    expect(result.current).toBe('c');
  });
});
