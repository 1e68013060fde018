// The decimal integer a number field's text starts with ("250abc" is 250), or none.
export function leadingInteger(text: string): number | null {
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) ? null : value;
}
