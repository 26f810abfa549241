// The ranges the native side holds the settings' numbers to, and the most folders a scan may
// exclude: one list in contract/, which the native tests check their corrections against.
import limits from "../../../contract/settings_limits.json";

export const SETTINGS_LIMITS = limits;
