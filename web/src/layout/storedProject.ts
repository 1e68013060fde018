import { isNullableString, readPref } from "../prefs/storage";

// Where the chosen project is kept between sessions; read apart from the view store by the
// page's first script, which asks for its threads before the rest of the page has arrived.
export const activeProjectKey = "kpw.activeProject";

export const storedActiveProjectId = (): string | null =>
  readPref(activeProjectKey, null, isNullableString);
