#pragma once
// The native dialog through which the notification centre asks the user, once, whether the
// application may show notifications.

typedef struct _GtkWindow GtkWindow;

namespace bw {

// Installs the prompt for the process's notification centre; `parent` must outlive it.
void install_notification_prompt(GtkWindow* parent);

}  // namespace bw
