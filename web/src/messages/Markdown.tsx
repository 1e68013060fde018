import { ImageOff } from "lucide-react";
import {
  memo,
  startTransition,
  useDeferredValue,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactElement,
} from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import rehypeRaw from "rehype-raw";
import rehypeSanitize from "rehype-sanitize";
import remarkGfm from "remark-gfm";

import { isBareLink } from "./linkChip";
import { LinkChipView } from "./LinkChipView";
import { markdownBlocks } from "./textBlocks";
import { createParseQueue } from "./parseQueue";
import { warmupDrawing } from "./warmupDrawing";

// Raw HTML is parsed and then cleaned by the default allow-list, so what a model or a user
// writes can never run script or reach an unsafe address. A text without "<" holds no HTML,
// and the costly HTML pass is left out for it.
const remarkPlugins = [remarkGfm];
const withHtml = [rehypeRaw, rehypeSanitize];
const withoutHtml = [rehypeSanitize];

// An image that cannot load (a dead address, or one the page's policy refuses) is named by its
// alt text instead of a broken icon.
function MarkdownImage({ src, alt }: { src?: string | Blob; alt?: string }) {
  const [broken, setBroken] = useState(false);
  if (typeof src !== "string" || broken)
    return alt ? (
      <span className="kpw-img-alt" role="img" aria-label={alt}>
        <ImageOff className="size-3.5" aria-hidden />
        {alt}
      </span>
    ) : null;
  return <img src={src} alt={alt ?? ""} onError={() => setBroken(true)} />;
}

const components: Components = {
  img: ({ src, alt }) => <MarkdownImage src={src} alt={alt} />,
  a: ({ href, children }) => {
    if (!href) return <span>{children}</span>;
    if (typeof children === "string" && isBareLink(children, href))
      return <LinkChipView href={href} />;
    return (
      <a href={href} target="_blank" rel="noopener noreferrer">
        {children}
      </a>
    );
  },
};

// A virtualised conversation mounts the same messages again and again while it scrolls: their
// drawings are kept, the most recent last.
const drawn = new Map<string, ReactElement>();
const drawnLimit = 300;

// The renderer is a plain function of its options: calling it keeps the drawing itself.
const render = (text: string) =>
  ReactMarkdown({
    remarkPlugins,
    rehypePlugins: text.includes("<") ? withHtml : withoutHtml,
    components,
    children: text,
  });

function draw(text: string): ReactElement {
  const kept = drawn.get(text);
  if (kept) {
    drawn.delete(text);
    drawn.set(text, kept);
    return kept;
  }
  const result = render(text);
  drawn.set(text, result);
  if (drawn.size > drawnLimit) drawn.delete(drawn.keys().next().value as string);
  return result;
}

const Block = memo(function Block({ text }: { text: string }) {
  return draw(text);
});

// Warming up as soon as the conversation is loaded, so the parser is warm by the time a
// thread's history has arrived; then the kinds of markdown are drawn once out of sight, a step
// each, so the first reply the window draws does not pay for their first layout in one frame.
const parseQueue = createParseQueue(render, draw);
if (typeof window !== "undefined") {
  parseQueue.start();
  parseQueue.after(warmupDrawing((text) => <Block text={text} />));
}

const PlainText = ({ text }: { text: string }) => <div className="whitespace-pre-wrap">{text}</div>;

// Only blocks near the screen are parsed; the others show their plain text, which costs no
// layout while off screen. One observer watches every block of every reply: a long reply has
// hundreds, and each observer of its own adds to every frame's intersection work.
const nearScreen = "800px 0px";
const cameNear = new WeakMap<Element, () => void>();
let watcher: IntersectionObserver | null = null;

function watchNear(element: Element, near: () => void): () => void {
  watcher ??= new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        watcher?.unobserve(entry.target);
        cameNear.get(entry.target)?.();
      }
    },
    { rootMargin: nearScreen },
  );
  cameNear.set(element, near);
  watcher.observe(element);
  return () => {
    cameNear.delete(element);
    watcher?.unobserve(element);
  };
}

const LazyBlock = memo(function LazyBlock({ text }: { text: string }) {
  const box = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(typeof IntersectionObserver === "undefined");
  useEffect(() => {
    const element = box.current;
    if (near || !element) return;
    // As a transition, blocks that come near together are parsed between frames.
    return watchNear(element, () => startTransition(() => setNear(true)));
  }, [near]);
  return (
    <div ref={box} className="kpw-block">
      {near ? <Block text={text} /> : <PlainText text={text} />}
    </div>
  );
});

// A block is parsed in one task: a thousand characters parse in a few milliseconds, and in
// tens while the parser's code is still cold.
const blockChars = 1_000;
// A long text's first drawing holds only its last blocks, those a list following its bottom
// shows; the others join a slice at a time, each slice a drawing of its own, so making the DOM
// of a whole long reply never holds the page for long.
const firstBlocks = 4;
const sliceBlocks = 16;

// `deferred`: a text not drawn before shows plain at first and is parsed in the parse queue's
// turn, so the many messages a long thread opens with each parse and redraw in a short task of
// their own; one scrolled away before its turn is not parsed.
export const Markdown = memo(function Markdown({
  text,
  deferred = false,
}: {
  text: string;
  deferred?: boolean;
}) {
  // Cutting a long text into blocks reads all of it: that waits for a drawing of its own, and
  // the drawing that brings the text in shows only its end.
  const cut = useDeferredValue(true, text.length <= 2 * blockChars);
  const blocks = useMemo(() => (cut ? keyedBlocks(text) : null), [cut, text]);
  const [shown, setShown] = useState(firstBlocks);
  const count = blocks?.length ?? 0;
  useEffect(() => {
    if (shown < count) startTransition(() => setShown(shown + sliceBlocks));
  }, [shown, count]);
  const [parsed, setParsed] = useState(() => !deferred || drawn.has(text));
  // Only a text drawn as one block is parsed whole; a longer one parses block by block.
  useEffect(() => {
    if (!parsed && count === 1) return parseQueue.request(text, () => setParsed(true));
  }, [parsed, count, text]);
  if (blocks === null)
    return (
      <div className="kpw-markdown text-sm">
        <PlainText text={text.slice(-firstBlocks * blockChars)} />
      </div>
    );
  return (
    <div className="kpw-markdown text-sm">
      {blocks.length === 1 ? (
        parsed ? (
          <Block text={text} />
        ) : (
          <PlainText text={text} />
        )
      ) : (
        blocks.slice(-shown).map((block) => <LazyBlock key={block.at} text={block.text} />)
      )}
    </div>
  );
});

// Blocks keyed by where they start, so the first drawing's blocks keep their state when the
// others join.
function keyedBlocks(text: string): { at: number; text: string }[] {
  if (text.length <= 2 * blockChars) return [{ at: 0, text }];
  let at = 0;
  return markdownBlocks(text, blockChars).map((block) => {
    const keyed = { at, text: block };
    at += block.length;
    return keyed;
  });
}
