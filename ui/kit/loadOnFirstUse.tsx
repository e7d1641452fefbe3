// A part of the screen whose code loads the first time it is wanted, so start-up carries only its trigger.
import { createElement, lazy, Suspense, useState, type ComponentProps, type ComponentType } from "react";

/**
 * Wraps `load` (a dynamic import) in a component that draws nothing until `useWanted` first answers
 * true, then loads the part and keeps it placed: the part itself decides when it is closed.
 */
export function loadOnFirstUse<P extends object>(
  load: () => Promise<ComponentType<P>>,
  useWanted: () => boolean,
): ComponentType<P> {
  const Part = lazy(async () => ({ default: await load() }));
  return function OnFirstUse(props: P) {
    const wanted = useWanted();
    const [placed, setPlaced] = useState(false);
    if (wanted && !placed) setPlaced(true);
    if (!wanted && !placed) return null;
    return (
      <Suspense fallback={null}>
        <Part {...props} />
      </Suspense>
    );
  };
}

/** A part whose code loads when first drawn, or earlier through `preload`. */
export type LazyPart<C> = C & { readonly preload: () => Promise<void> };

/**
 * Wraps `load` (a dynamic import) in a component that loads the part when first drawn. Once the
 * code is in, the part draws in the same pass as its parent, so a click that shows it finds it.
 */
export function lazyPart<C extends ComponentType<any>>(load: () => Promise<C>): LazyPart<C> {
  let loaded: C | undefined;
  let pending: Promise<void> | undefined;
  const preload = () =>
    (pending ??= load().then(
      (part) => {
        loaded = part;
      },
      (error) => {
        pending = undefined; // a failed load may be tried again
        throw error;
      },
    ));
  const Part = lazy(async () => {
    await preload();
    return { default: loaded as C };
  });
  function Lazy(props: ComponentProps<C>) {
    // Which road draws the part is fixed when it mounts: switching roads later would mount the part
    // afresh and lose its state.
    const [direct] = useState(() => loaded !== undefined);
    if (direct) return createElement(loaded as C, props);
    return (
      <Suspense fallback={null}>
        <Part {...props} />
      </Suspense>
    );
  }
  return Object.assign(Lazy, { preload }) as unknown as LazyPart<C>;
}
