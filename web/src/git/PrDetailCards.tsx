import { Check, Circle, LoaderCircle, X } from "lucide-react";
import type { ReactNode } from "react";

import type { PrView } from "../api/records";
import { Badge } from "../ui/badge";
import { GitCard } from "./GitCard";
import { checkState, type CheckState } from "./checkState";

const checkIcons: Record<CheckState, ReactNode> = {
  success: <Check className="size-4 shrink-0 text-success" aria-label="Passed" />,
  failure: <X className="size-4 shrink-0 text-destructive" aria-label="Failed" />,
  pending: (
    <LoaderCircle className="size-4 shrink-0 animate-spin text-warning" aria-label="Pending" />
  ),
  neutral: <Circle className="size-4 shrink-0 text-muted-foreground" aria-label="Neutral" />,
};

const linkClass = "flex items-center gap-2 rounded-md p-1 text-xs hover:bg-accent";
const bodyClass = "line-clamp-3 text-xs whitespace-pre-wrap text-muted-foreground";

// A card of rows, or the words for none.
function ListCard<T>({
  title,
  none,
  items,
  row,
}: {
  title: string;
  none: string;
  items: T[];
  row: (item: T) => ReactNode;
}) {
  return (
    <GitCard title={title}>
      {items.length === 0 ? (
        <p className="text-xs text-muted-foreground">{none}</p>
      ) : (
        <ul className="flex flex-col gap-1">{items.map(row)}</ul>
      )}
    </GitCard>
  );
}

// What a merge is decided on: the pull request's checks, reviews and conversation.
export function PrDetailCards({ view }: { view: PrView }) {
  return (
    <>
      <ListCard
        title="CI statuses"
        none="No checks or commit statuses found."
        items={view.checks}
        row={(check) => (
          <li key={`${check.type}-${check.id}`}>
            <a
              className={linkClass}
              href={check.url ?? undefined}
              target="_blank"
              rel="noopener noreferrer"
            >
              {checkIcons[checkState(check)]}
              <span className="truncate">{check.name}</span>
              <Badge>{check.type}</Badge>
              <span className="ml-auto truncate text-muted-foreground">
                {check.details ?? check.status}
              </span>
            </a>
          </li>
        )}
      />
      <ListCard
        title="Reviews"
        none="No reviews yet."
        items={view.reviews}
        row={(review) => (
          <li key={review.id} className="flex flex-col gap-1 p-1">
            <div className="flex items-center gap-2 text-xs">
              <Badge>{review.state}</Badge>
              <span>{review.author ?? "unknown"}</span>
              {review.submittedAt ? (
                <span className="text-muted-foreground">
                  {new Date(review.submittedAt).toLocaleString()}
                </span>
              ) : null}
            </div>
            {review.body ? <p className={bodyClass}>{review.body}</p> : null}
          </li>
        )}
      />
      <ListCard
        title="Comments"
        none="No comments yet."
        items={view.comments}
        row={(comment) => (
          <li key={`${comment.type}-${comment.id}`}>
            <a
              className={`${linkClass} flex-col items-start`}
              href={comment.url ?? undefined}
              target="_blank"
              rel="noopener noreferrer"
            >
              <span className="flex items-center gap-2">
                <Badge>{comment.type}</Badge>
                <span>{comment.author ?? "unknown"}</span>
                {comment.path ? (
                  <span className="font-mono text-muted-foreground">
                    {comment.path}
                    {comment.line !== null ? `:${comment.line}` : ""}
                  </span>
                ) : null}
              </span>
              <span className={bodyClass}>{comment.body}</span>
            </a>
          </li>
        )}
      />
    </>
  );
}
