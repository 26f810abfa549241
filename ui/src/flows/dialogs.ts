// The stack of open dialogs.
import type { Dialog } from "../state/pageState";
import type { PageHost } from "./host";

export class DialogFlow {
  constructor(private readonly host: PageHost) {}

  open(dialog: Dialog): void {
    this.host.patch((state) => ({ dialogs: [...state.dialogs, dialog] }));
  }

  close(kind: Dialog["kind"]): void {
    if (!this.isOpen(kind)) return;
    this.host.patch((state) => ({ dialogs: state.dialogs.filter((dialog) => dialog.kind !== kind) }));
  }

  isOpen(kind: Dialog["kind"]): boolean {
    return this.host.state.dialogs.some((dialog) => dialog.kind === kind);
  }

  openPrivacy(): void {
    if (!this.isOpen("privacy")) this.open({ kind: "privacy" });
  }
}
