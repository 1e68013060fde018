import { useState } from "react";

// The order in which each variant lights the nine dots of its 3×3 matrix (row by row).
const variants: readonly (readonly number[])[] = [
  [0, 1, 2, 3, 4, 5, 6, 7, 8], // rows, reading order
  [0, 3, 6, 1, 4, 7, 2, 5, 8], // columns
  [0, 1, 2, 1, 2, 3, 2, 3, 4], // diagonal sweep
  [0, 1, 2, 7, 8, 3, 6, 5, 4], // spiral inwards
  [2, 1, 2, 1, 0, 1, 2, 1, 2], // from the centre out
  [0, 1, 0, 1, 0, 1, 0, 1, 0], // checkerboard
  [0, 1, 2, 5, 4, 3, 6, 7, 8], // snake
  [0, 0, 0, 1, 1, 1, 2, 2, 2], // rain
  [0, 2, 4, 6, 8, 7, 5, 3, 1], // round the ring
  [4, 2, 6, 0, 8, 3, 7, 1, 5], // scatter
];

// One counter for the window, so loaders drawn side by side move differently.
let drawn = 0;
const stepSeconds = 0.1;

export function DotLoader({ className = "", label }: { className?: string; label?: string }) {
  const [variant] = useState(() => drawn++ % variants.length);
  return (
    <span
      role={label ? "img" : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
      data-variant={variant}
      className={`kpw-dot-loader ${className}`}
    >
      {variants[variant].map((order, i) => (
        <span key={i} style={{ animationDelay: `${order * stepSeconds}s` }} />
      ))}
    </span>
  );
}
