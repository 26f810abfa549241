// Whether a JSON document's type (as TypeScript reads a .json file) has the shape a page type
// declares: the same object keys, each value of a JSON type the field allows, arrays by their
// elements. A declared union holds when one of its members does; `unknown` accepts anything.

type Kind<T> = T extends null
  ? "null"
  : T extends string
    ? "string"
    : T extends number
      ? "number"
      : T extends boolean
        ? "boolean"
        : T extends readonly unknown[]
          ? "array"
          : "object";

type AllTrue<R> = false extends R[keyof R] ? false : true;

type ObjectConforms<D, T> = [keyof D] extends [keyof T]
  ? [keyof T] extends [keyof D]
    ? AllTrue<{ [K in keyof D]-?: K extends keyof T ? Conforms<D[K], T[K]> : false }>
    : false
  : false;

type MemberConforms<D, T> = D extends readonly (infer E)[]
  ? T extends readonly (infer U)[]
    ? [E] extends [never]
      ? true
      : Conforms<E, U>
    : false
  : Kind<D> extends "object"
    ? Kind<T> extends "object"
      ? ObjectConforms<D, T>
      : false
    : Kind<D> extends Kind<T>
      ? true
      : false;

// Distributes over the declared type's members: true when any one of them holds.
type SomeMemberConforms<D, T> = T extends unknown ? MemberConforms<D, T> : never;

export type Conforms<D, T> = unknown extends T
  ? true
  : [D] extends [null]
    ? null extends T
      ? true
      : false
    : true extends SomeMemberConforms<D, Exclude<T, null | undefined>>
      ? true
      : false;
