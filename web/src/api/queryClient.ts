import { QueryClient } from "@tanstack/react-query";

// One cache for the whole window: a failed read is retried once, focus does not
// refetch, and data stays fresh for 5 seconds.
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: 1, refetchOnWindowFocus: false, staleTime: 5_000 },
    },
  });
}
