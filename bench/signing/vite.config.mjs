// Bundles the signature verifier for node.
import { nodeBundle } from "../nodeBundle.mjs";

export default nodeBundle(new URL(".", import.meta.url), "verifier", "verifier");
