// The Send feedback dialog's checks, its send, and the texts it shows for each outcome.
import { errorText } from "../native/errors";
import * as commands from "../native/commands";
import type { FeedbackAck } from "../native/types";
import type { FeedbackState } from "../state/pageState";
import type { DialogFlow } from "./dialogs";
import type { PageHost } from "./host";

declare const __BW_SUPPORT_ADDRESS__: string;

/** A release setting, read from the release configuration when the page is built. */
export const SUPPORT_ADDRESS: string = __BW_SUPPORT_ADDRESS__;

export const MESSAGE_MIN = 8;
export const MESSAGE_MAX = 4000;
export const EMAIL_MAX = 320;

const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const BAD_EMAIL = "Enter the email address where we should reply.";
const SHORT_MESSAGE = "Write a short message so we know what to look at.";

/** The refusal for trimmed fields, or null when they may be sent. */
export function feedbackProblem(email: string, message: string): string | null {
  if (!EMAIL_SHAPE.test(email)) return BAD_EMAIL;
  if (message.length < MESSAGE_MIN) return SHORT_MESSAGE;
  return null;
}

/** The page never shows the raw failure: it words the two it knows and points to email otherwise. */
export function feedbackFailureText(failure: string, support = SUPPORT_ADDRESS): string {
  if (failure.includes("rate_limited"))
    return `You've sent several messages recently. Try again tomorrow, or email ${support}.`;
  if (failure.includes("invalid_body")) return "Check the email address and write at least a short message.";
  return `The message could not be sent. Try again, or email ${support}.`;
}

export function feedbackSuccessText(ack: FeedbackAck, email: string): string {
  return ack.emailed
    ? `Message sent. We'll reply to ${email} if we need anything else.`
    : "Message saved. Email delivery is unavailable right now, so a reply may take longer.";
}

export class FeedbackFlow {
  constructor(
    private readonly host: PageHost,
    private readonly dialogs: DialogFlow,
  ) {}

  private get feedback(): FeedbackState {
    return this.host.state.feedback;
  }

  private patchFeedback(change: Partial<FeedbackState>): void {
    this.host.patch((state) => ({ feedback: { ...state.feedback, ...change } }));
  }

  /** "menu:feedback": a fresh form; the email field keeps its text. */
  open(kind = "feedback"): void {
    if (this.feedback.sending) return;
    this.patchFeedback({ error: null, result: null, message: "" });
    this.dialogs.close("feedback");
    this.dialogs.open({ kind: "feedback", feedbackKind: kind });
  }

  close(): void {
    if (!this.feedback.sending) this.dialogs.close("feedback");
  }

  setEmail(email: string): void {
    this.patchFeedback({ email });
  }

  setMessage(message: string): void {
    this.patchFeedback({ message });
  }

  async send(): Promise<void> {
    const dialog = this.host.state.dialogs.find((entry) => entry.kind === "feedback");
    if (!dialog || dialog.kind !== "feedback" || this.feedback.sending) return;
    const email = this.feedback.email.trim();
    const message = this.feedback.message.trim();
    const problem = feedbackProblem(email, message);
    if (problem) {
      this.patchFeedback({ error: problem });
      return;
    }
    this.patchFeedback({ sending: true, error: null });
    try {
      const ack = await commands.submitFeedback(dialog.feedbackKind, email, message);
      this.patchFeedback({ message: "", result: feedbackSuccessText(ack, email) });
    } catch (reason) {
      this.patchFeedback({ error: feedbackFailureText(errorText(reason)) });
    } finally {
      this.patchFeedback({ sending: false });
    }
  }
}
