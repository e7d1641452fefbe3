// Bundles the page tools for node.
import { nodeBundle } from "../nodeBundle.mjs";

export default nodeBundle(new URL(".", import.meta.url), "pages", "pages");
