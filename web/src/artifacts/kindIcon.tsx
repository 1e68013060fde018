import { FileText, Image, Link, PenTool, SquareTerminal, type LucideIcon } from "lucide-react";

const icons: Record<string, LucideIcon> = {
  prototype: PenTool,
  prompt: SquareTerminal,
  link: Link,
  image: Image,
};

// Every other kind (spec, document, brief, plan…) is a document.
export function ArtifactKindIcon({ kind, className }: { kind: string; className?: string }) {
  const Icon = icons[kind] ?? FileText;
  return <Icon className={className} aria-hidden />;
}
