import {
  CircleDot,
  GitCommitHorizontal,
  GitFork,
  GitPullRequest,
  Globe,
  Link,
  Workflow,
  type LucideIcon,
} from "lucide-react";

import { Tooltip } from "../ui/tooltip";
import { linkChip, type ChipIcon } from "./linkChip";

const icons: Record<ChipIcon, LucideIcon> = {
  link: Link,
  github: GitFork,
  pull: GitPullRequest,
  issue: CircleDot,
  commit: GitCommitHorizontal,
  workflow: Workflow,
  globe: Globe,
};

export function LinkChipView({ href }: { href: string }) {
  const chip = linkChip(href);
  const Icon = icons[chip.icon];
  return (
    <Tooltip content={href}>
      <a
        href={href}
        target="_blank"
        rel="noopener noreferrer"
        className="kpw-link-chip"
        data-testid="link-chip"
      >
        <Icon className="size-3.5 shrink-0" />
        <span className="font-medium">{chip.primary}</span>
        {chip.secondary ? <span className="text-muted-foreground">{chip.secondary}</span> : null}
      </a>
    </Tooltip>
  );
}
