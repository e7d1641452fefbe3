// The shape of a two-language text table and the compile-time check that keeps both languages in step.

/** A text, a function of positional arguments returning a text, or a nested group of entries. */
export type TextEntry = string | ((...args: never[]) => string) | TextTree;
export interface TextTree {
  readonly [key: string]: TextEntry;
}

/** The type every language of a table must have: same keys, texts widened to `string`, same parameters. */
export type Texts<T> = {
  [K in keyof T]: T[K] extends (...args: infer A) => string
    ? (...args: A) => string
    : T[K] extends string
      ? string
      : Texts<T[K]>;
};

// Optional parameters count as present so `(e, t?)` and `(e, t)` match.
type Shape<T> = {
  [K in keyof T]: T[K] extends (...args: infer A) => string
    ? Required<A>["length"]
    : T[K] extends string
      ? "text"
      : Shape<T[K]>;
};

type Equal<A, B> =
  (<X>() => X extends A ? 1 : 2) extends <X>() => X extends B ? 1 : 2 ? true : false;

/**
 * `unknown` when `V` has exactly the keys and argument counts of `E`. TypeScript accepts a function with
 * fewer parameters where more are declared, and a generic argument skips excess-key checks, so both are
 * compared here instead.
 */
export type SameShape<E, V> =
  Equal<Shape<E>, Shape<V>> extends true
    ? unknown
    : { "the Vietnamese table must have the keys and argument counts of the English one": Shape<E> };

/** Checks a translation of the table type `E` at compile time and returns it as `E`. */
export function translation<E>() {
  return <V extends E>(table: V & SameShape<E, V>): E => table;
}
