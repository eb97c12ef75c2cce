// The text a pane shows for a failed request: commands reject with their error text, the
// page's own failures with an Error; a leading "Error:" and the blanks after it go.
export function errorText(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return text.replace(/^error:\s*/i, '');
}
