// Making Nivra the desktop's PDF app: the system settings do it, we only open them.
import { errorText } from "../document/errorText";
import { texts } from "../i18n";
import { insideHost, isDefaultPdfApp, openDefaultAppsSettings } from "../document/bridge";
import { notify } from "../document/toasts";

export async function openDefaultAppSettings(): Promise<void> {
  try {
    await openDefaultAppsSettings();
  } catch (error) {
    notify(texts().app.defaultAppFailed(errorText(error)), "error");
  }
}

/** Whether the desktop opens PDF files with us; null when that cannot be known (outside the host). */
export async function defaultAppState(): Promise<boolean | null> {
  if (!insideHost) return null;
  try {
    return await isDefaultPdfApp();
  } catch {
    return null;
  }
}
