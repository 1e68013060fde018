// The stored project when it still exists, else the first of the list, else none.
export function resolveActiveProject<P extends { id: string }>(
  storedId: string | null,
  projects: readonly P[],
): P | null {
  return projects.find((p) => p.id === storedId) ?? projects[0] ?? null;
}
