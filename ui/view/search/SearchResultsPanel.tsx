// The sidebar's search results; filled in by the search feature.
export function SearchResultsPanel() {
  return null;
}
