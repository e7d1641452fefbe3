// A part of the screen whose code loads the first time it is wanted, so start-up carries only its trigger.
import { lazy, Suspense, useState, type ComponentProps, type ComponentType } from "react";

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

/** Wraps `load` (a dynamic import) in a component that loads the part when first drawn. */
export function lazyPart<C extends ComponentType<any>>(load: () => Promise<C>): C {
  const Part = lazy(async () => ({ default: await load() }));
  function LazyPart(props: ComponentProps<C>) {
    return (
      <Suspense fallback={null}>
        <Part {...props} />
      </Suspense>
    );
  }
  return LazyPart as unknown as C;
}
