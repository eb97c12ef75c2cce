/**
 * Frees a buffer's memory now, where the engine can detach it (ArrayBuffer.transfer); the
 * buffer reads as empty afterwards.
 */
export function releaseBuffer(buffer: ArrayBufferLike): void {
  const detachable = buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer };
  try {
    detachable.transfer?.(0);
  } catch {
    // Not detachable (shared or held by the engine): the collector frees it.
  }
}
