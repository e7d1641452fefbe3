// Events a drawn page sends to what sits on it, apart from the renderer so listeners need not load it.

/** Fired on the text layer when it is filled, for search highlighting; `detail.page` is the page. */
export const TEXT_LAYER_EVENT = "nivra-text-layer";
