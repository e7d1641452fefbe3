// Bundles the security handler for node.
import { nodeBundle } from "../nodeBundle.mjs";

export default nodeBundle(new URL(".", import.meta.url), "handler", "security");
