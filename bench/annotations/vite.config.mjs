// Bundles the annotation writer for node.
import { nodeBundle } from "../nodeBundle.mjs";

export default nodeBundle(new URL(".", import.meta.url), "writer", "writer");
