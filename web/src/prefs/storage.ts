import { useEffect, useRef, useState } from "react";

// A stored value that is missing, unreadable or of the wrong shape reads as the default,
// so a damaged entry can never keep a screen from starting.
export function readPref<T>(key: string, fallback: T, valid: (value: unknown) => value is T): T {
  try {
    const text = window.localStorage.getItem(key);
    if (text === null) return fallback;
    const value: unknown = JSON.parse(text);
    return valid(value) ? value : fallback;
  } catch {
    return fallback;
  }
}

// A full or refused storage leaves the value living on in memory only.
export function writePref(key: string, value: unknown): void {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    /* the in-memory copy stays authoritative */
  }
}

// Read once when the screen starts, written whenever the value changes afterwards.
export function usePref<T>(key: string, fallback: T, valid: (value: unknown) => value is T) {
  const [value, setValue] = useState<T>(() => readPref(key, fallback, valid));
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    writePref(key, value);
  }, [key, value]);
  return [value, setValue] as const;
}

export const isNumber = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value);
export const isBoolean = (value: unknown): value is boolean => typeof value === "boolean";
export const isString = (value: unknown): value is string => typeof value === "string";
export const isNullableString = (value: unknown): value is string | null =>
  value === null || typeof value === "string";
export const isFlagMap = (value: unknown): value is Record<string, boolean> =>
  typeof value === "object" &&
  value !== null &&
  !Array.isArray(value) &&
  Object.values(value).every((v) => typeof v === "boolean");
const isRecordOf =
  <T>(item: (v: unknown) => v is T) =>
  (value: unknown): value is Record<string, T> =>
    typeof value === "object" &&
    value !== null &&
    !Array.isArray(value) &&
    Object.values(value).every(item);
export const isTextMap = isRecordOf(isString);
export const isTextListMap = isRecordOf(
  (v: unknown): v is string[] => Array.isArray(v) && v.every(isString),
);
