export interface NewCrateControlProps {
  open: boolean;
  text: string;
  setText(text: string): void;
  toggle(): void;
  close(): void;
  submit(): void;
}

/** "+ NEW CRATE" in the browser's head, and the small form it opens. */
export function NewCrateControl({
  open,
  text,
  setText,
  toggle,
  close,
  submit,
}: NewCrateControlProps) {
  return (
    <>
      <button type="button" className="new-crate-control" onClick={toggle}>
        + NEW CRATE
      </button>
      {open && (
        <form
          className="crate-create"
          onSubmit={(event) => {
            event.preventDefault();
            submit();
          }}
        >
          <input
            type="text"
            autoFocus
            placeholder="CRATE NAME"
            aria-label="New crate name"
            value={text}
            onChange={(event) => setText(event.target.value)}
          />
          <button type="submit">ADD</button>
          <button type="button" aria-label="Close" onClick={close}>
            ×
          </button>
        </form>
      )}
    </>
  );
}
