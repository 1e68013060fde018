// The endless animations that move in steps (styles.css). Each keeps time from the page's start
// rather than from its own start: their steps then fall on one grid, so the loaders, shimmers and
// spinners on screen change together, in the same frames, rather than each in frames of its own:
// without a GPU each frame that moves anything repaints all that lies between what moved.
const stepped = new Set(["kpw-shimmer", "kpw-dot", "kpw-spin", "kpw-pulse"]);

type Animated = { getAnimations(): Animation[] };

// The element's animation of that name, when it is one of them, now keeps the page's time.
export function alignAnimation(target: Partial<Animated> | null, name: string): void {
  if (!stepped.has(name) || typeof target?.getAnimations !== "function") return;
  for (const animation of target.getAnimations())
    if ((animation as Partial<CSSAnimation>).animationName === name) animation.startTime = 0;
}

export function alignSteppedAnimations(root: Pick<Document, "addEventListener"> = document): void {
  root.addEventListener(
    "animationstart",
    (event) => alignAnimation(event.target as Partial<Animated> | null, event.animationName),
    true,
  );
}
