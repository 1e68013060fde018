import "./styles.css";

import { createQueryClient } from "./api/queryClient";
import { startFirstReads } from "./boot/firstReads";
import { installWindowBridge } from "./boot/windowBridge";
import { applyTheme, storedTheme } from "./theme/theme";

// The page's first script, small so that it runs while the app's own code is still on its way:
// it wires the native bridge, sets the theme before anything is painted and asks the first
// screen's reads, then fetches the app, which starts with those reads already under way in its
// cache. The list of a big project then arrives while the app's code is evaluated and first drawn.
installWindowBridge();
applyTheme(storedTheme());
const queryClient = createQueryClient();
const health = startFirstReads(queryClient);
void import("./main").then(({ startApp }) => startApp(queryClient, health));
