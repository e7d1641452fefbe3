// The annotation writer as the benchmark loads it: bundled once, run by plain node.
export { writeAnnotationItems } from "../../ui/annotations/writer";
