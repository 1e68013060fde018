// "just now", "5m ago", "3h ago", "2d ago", "3w ago", else the local date; nothing for a bad stamp.
export function relativeTime(timestamp: string | null | undefined, now = Date.now()): string {
  if (!timestamp) return "";
  const at = Date.parse(timestamp);
  if (Number.isNaN(at)) return "";
  const seconds = (now - at) / 1000;
  if (seconds < 45) return "just now";
  const minutes = seconds / 60;
  if (minutes < 60) return `${Math.floor(minutes)}m ago`;
  const hours = minutes / 60;
  if (hours < 24) return `${Math.floor(hours)}h ago`;
  const days = hours / 24;
  if (days < 7) return `${Math.floor(days)}d ago`;
  if (days < 35) return `${Math.floor(days / 7)}w ago`;
  return new Date(at).toLocaleDateString();
}
