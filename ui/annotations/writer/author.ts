// Written as /T when the host knows no user name.
export const DEFAULT_AUTHOR = "Nivra PDF Reader";
