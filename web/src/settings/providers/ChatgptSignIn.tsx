import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { toast } from "sonner";

import { changes, errorText } from "../../api/changes";
import { api } from "../../api/client";
import type { ProviderConfigView } from "../../api/records";
import { Badge } from "../../ui/badge";
import { Button } from "../../ui/button";
import { ProviderLogo } from "./ProviderLogo";

const failed = (failure: unknown) => toast.error(errorText(failure, "Unexpected error"));

function SignedIn({ config, locked }: { config: ProviderConfigView; locked: boolean }) {
  const cache = useQueryClient();
  const [signingOut, setSigningOut] = useState(false);
  const signOut = async () => {
    setSigningOut(true);
    try {
      await changes(cache).chatgptLogout();
      toast.success("Signed out of ChatGPT");
    } catch (failure) {
      failed(failure);
    } finally {
      setSigningOut(false);
    }
  };
  return (
    <div className="flex flex-wrap items-center gap-2 text-sm">
      <span className="font-medium">Signed in</span>
      {config.chatgptPlan ? <Badge tone="outline">{config.chatgptPlan}</Badge> : null}
      <span className="min-w-0 truncate text-muted-foreground">
        {config.chatgptAccountEmail ?? "ChatGPT account"}
      </span>
      <Button
        variant="outline"
        className="ml-auto"
        disabled={locked || signingOut}
        onClick={() => void signOut()}
      >
        {signingOut ? "Signing out…" : "Sign out"}
      </Button>
    </div>
  );
}

// The sign-in waits for the browser round trip; only Cancel stays available meanwhile.
function SignIn({ locked }: { locked: boolean }) {
  const cache = useQueryClient();
  const [waiting, setWaiting] = useState(false);
  const [canceling, setCanceling] = useState(false);
  const signIn = async () => {
    setWaiting(true);
    try {
      const account = await changes(cache).chatgptLogin();
      toast.success(`Signed in as ${account.email ?? "ChatGPT account"}`);
    } catch (failure) {
      failed(failure);
    } finally {
      setWaiting(false);
      setCanceling(false);
    }
  };
  const cancel = async () => {
    setCanceling(true);
    try {
      await api.chatgptLoginCancel();
    } catch (failure) {
      failed(failure);
      setCanceling(false);
    }
  };
  if (!waiting) {
    return (
      <Button
        variant="outline"
        className="self-start"
        disabled={locked}
        onClick={() => void signIn()}
      >
        <ProviderLogo provider="chatgpt" /> Sign in with ChatGPT
      </Button>
    );
  }
  return (
    <div className="flex items-center gap-2 self-start">
      <Button variant="outline" disabled>
        Waiting for browser…
      </Button>
      <Button variant="ghost" disabled={canceling} onClick={() => void cancel()}>
        {canceling ? "Canceling…" : "Cancel"}
      </Button>
    </div>
  );
}

export function ChatgptSignIn({ config, locked }: { config: ProviderConfigView; locked: boolean }) {
  return config.chatgptConnected ? (
    <SignedIn config={config} locked={locked} />
  ) : (
    <SignIn locked={locked} />
  );
}
