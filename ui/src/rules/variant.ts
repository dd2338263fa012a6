// Rules arrive from the back end as JSON, where a union is an object with the variant's name as
// its one key. These read such a value without trusting its shape.

// The fields of `value` when it is the variant `name`: its inner object, or an empty object when
// the variant carries none; undefined when `value` is another variant or no object at all.
export function variantFields(value: unknown, name: string): Record<string, unknown> | undefined {
  if (typeof value !== "object" || value === null || !(name in value)) return undefined;
  const inner = (value as Record<string, unknown>)[name];
  return typeof inner === "object" && inner !== null ? (inner as Record<string, unknown>) : {};
}

export function textOf(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}
