// Bundles comment exchange and flattening for node.
import { nodeBundle } from "../nodeBundle.mjs";

export default nodeBundle(new URL(".", import.meta.url), "comments", "comments");
