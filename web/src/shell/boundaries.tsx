import { Component, useState, type ErrorInfo, type ReactNode } from "react";

import { api } from "../api/client";
import { useRunningThreads } from "../runs/runningThreads";
import { Button } from "../ui/button";
import { displayErrorAdvice, displayErrorTitle, reloadLabel } from "./displayError";
import { ErrorBox, ErrorPanel } from "./ErrorPanel";

interface BoundaryProps {
  children: ReactNode;
  fallback: (error: Error, reset: () => void) => ReactNode;
  resetKey?: unknown;
}

interface BoundaryState {
  error: Error | null;
  resetKey: unknown;
}

const asError = (value: unknown) => (value instanceof Error ? value : new Error(String(value)));

class Boundary extends Component<BoundaryProps, BoundaryState> {
  state: BoundaryState = { error: null, resetKey: this.props.resetKey };

  static getDerivedStateFromError(error: unknown): Partial<BoundaryState> {
    return { error: asError(error) };
  }

  static getDerivedStateFromProps(props: BoundaryProps, state: BoundaryState) {
    return props.resetKey === state.resetKey ? null : { error: null, resetKey: props.resetKey };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("[vorlik] UI boundary caught an error", error, info.componentStack);
  }

  render() {
    const { error } = this.state;
    return error
      ? this.props.fallback(error, () => this.setState({ error: null }))
      : this.props.children;
  }
}

function StopActiveRuns() {
  const running = useRunningThreads();
  const [stopping, setStopping] = useState(false);
  if (running.size === 0) return null;
  const stopAll = async () => {
    setStopping(true);
    await Promise.allSettled([...running.keys()].map((threadId) => api.stopRun(threadId)));
    setStopping(false);
  };
  return (
    <Button variant="destructive" disabled={stopping} onClick={stopAll}>
      Stop active runs
    </Button>
  );
}

export function DisplayErrorPage({ message }: { message: string }) {
  return (
    <ErrorPanel
      title={displayErrorTitle}
      actions={
        <>
          <StopActiveRuns />
          <Button variant="outline" onClick={() => window.location.reload()}>
            {reloadLabel}
          </Button>
        </>
      }
    >
      <p className="text-muted-foreground">{displayErrorAdvice}</p>
      <ErrorBox>{message}</ErrorBox>
    </ErrorPanel>
  );
}

// Around everything: a rendering fault must not hide the way to stop agents.
export function AppErrorBoundary({ children }: { children: ReactNode }) {
  return (
    <Boundary fallback={(error) => <DisplayErrorPage message={error.message} />}>
      {children}
    </Boundary>
  );
}

function StopThreadRun({ threadId }: { threadId: string }) {
  const running = useRunningThreads();
  if (!running.has(threadId)) return null;
  return (
    <Button variant="destructive" onClick={() => void api.stopRun(threadId).catch(() => null)}>
      Stop run
    </Button>
  );
}

// Around the thread view, so a fault there leaves the sidebar working.
export function ConversationBoundary({
  threadId,
  children,
}: {
  threadId: string;
  children: ReactNode;
}) {
  return (
    <Boundary
      resetKey={threadId}
      fallback={(error, reset) => (
        <ErrorPanel
          title="This conversation could not be displayed"
          actions={
            <>
              <StopThreadRun threadId={threadId} />
              <Button variant="outline" onClick={reset}>
                Retry view
              </Button>
            </>
          }
        >
          <p className="text-muted-foreground">
            The agent is not terminated by a rendering error. You can stop it here or retry the
            conversation view.
          </p>
          <ErrorBox>{error.message}</ErrorBox>
        </ErrorPanel>
      )}
    >
      {children}
    </Boundary>
  );
}
