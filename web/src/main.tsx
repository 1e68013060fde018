import { createQueryClient } from "./api/queryClient";
import { startFirstReads } from "./boot/firstReads";
import { installWindowBridge, revealMainWindow } from "./boot/windowBridge";
import { showLoadFailure } from "./boot/loadFailure";
import { alignSteppedAnimations } from "./boot/steppedAnimations";
import { handleWindowDrag, watchFullscreen } from "./boot/windowEffects";
import { applyTheme, storedTheme } from "./theme/theme";
import "./styles.css";

// The page's first script is kept small. The page itself already says "Opening Vorlik…", so the
// window shows it at once; the first reads leave as the page starts, and the rest of the page
// (half a megabyte) is loaded and run only once health has answered: run earlier, it would hold
// the page's thread when the answer comes, and the reads that wait for that answer with it. React's
// renderer (two fifths of it) comes apart from the app's own code, so that the two are loaded side
// by side and each run in a task of its own rather than holding the page's thread for both.
installWindowBridge();
watchFullscreen();
alignSteppedAnimations();
handleWindowDrag();
applyTheme(storedTheme());
revealMainWindow();

const queryClient = createQueryClient();
const health = startFirstReads(queryClient);
const mount = () =>
  void Promise.all([import("react-dom/client"), import("./app/mountApp")]).then(
    ([{ createRoot }, { mountApp }]) => mountApp(createRoot, queryClient, health),
    showLoadFailure,
  );
health.then(mount, mount);
