import { useEffect, useRef } from "react";
import { EMAIL_MAX, MESSAGE_MAX, MESSAGE_MIN } from "../flows/feedback";
import { Modal } from "../components/Modal";
import { useController, pick, usePageState } from "../state/context";

export function FeedbackDialog() {
  const controller = useController();
  const { feedback } = usePageState(pick("feedback"));
  const email = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const frame = requestAnimationFrame(() => email.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, []);
  const sending = feedback.sending;

  return (
    <Modal label="Send feedback" className="w-[min(520px,92vw)] p-6">
      <header className="flex items-start gap-3">
        <div className="flex-1">
          <h2 className="text-lg font-semibold">Send feedback</h2>
          <p className="mt-1 text-sm text-muted">
            Tell us what you expected and what happened. We reply to the email you enter.
          </p>
        </div>
        <button
          type="button"
          className="bw-button-plain"
          disabled={sending}
          onClick={() => controller.feedback.close()}
        >
          Close
        </button>
      </header>
      {feedback.result !== null ? (
        <div className="mt-4">
          <p role="status" className="rounded-lg border border-safe/40 bg-safe/10 px-3 py-2 text-sm">
            {feedback.result}
          </p>
          <div className="mt-4 flex justify-end">
            <button type="button" className="bw-button-primary" onClick={() => controller.feedback.close()}>
              Done
            </button>
          </div>
        </div>
      ) : (
        <form
          className="mt-4 flex flex-col gap-3"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            void controller.feedback.send();
          }}
        >
          <label className="flex flex-col gap-1 text-sm">
            Email
            <input
              ref={email}
              type="email"
              className="bw-input"
              required
              maxLength={EMAIL_MAX}
              autoComplete="email"
              aria-invalid={feedback.error !== null}
              value={feedback.email}
              disabled={sending}
              onChange={(event) => controller.feedback.setEmail(event.target.value)}
            />
          </label>
          <label className="flex flex-col gap-1 text-sm">
            Message
            <textarea
              className="bw-input min-h-[140px] resize-y"
              required
              minLength={MESSAGE_MIN}
              maxLength={MESSAGE_MAX}
              placeholder="What happened, and what did you expect?"
              value={feedback.message}
              disabled={sending}
              onChange={(event) => controller.feedback.setMessage(event.target.value)}
            />
          </label>
          {feedback.error !== null && (
            <p role="alert" className="text-sm text-danger">
              {feedback.error}
            </p>
          )}
          <div className="flex flex-wrap justify-end gap-2">
            <button
              type="button"
              className="bw-button-plain"
              disabled={sending}
              onClick={() => controller.feedback.close()}
            >
              Cancel
            </button>
            <button type="submit" className="bw-button-primary" disabled={sending}>
              {sending ? "Sending…" : "Send feedback"}
            </button>
          </div>
        </form>
      )}
    </Modal>
  );
}
