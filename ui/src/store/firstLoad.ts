// The page's entry imports this before anything else, so that the page's first folder load
// starts before React and the views are even evaluated: the answer waits for none of that.
import { startFolderLoad } from "./appStore";

startFolderLoad();
